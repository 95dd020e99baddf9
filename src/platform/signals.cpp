// Placeholder until this concept is built.
