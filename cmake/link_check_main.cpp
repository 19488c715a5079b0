// Never run: the program exists so that the linker resolves every object of one library.
int main() { return 0; }
