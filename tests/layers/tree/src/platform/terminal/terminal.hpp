/*
 * Declares the value from which main computes the exit status.
 */
#pragma once

namespace clacker::platform {
int terminal_value();
}
