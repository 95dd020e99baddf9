/*
 * Declares the io value, which other platform code adds to.
 */
#pragma once

namespace clacker::platform {
int io_value();
}
