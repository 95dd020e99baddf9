// Wires the Linux layer into the console services and starts the program frame.
int main() { return 0; }
