// The start of an empty C++ program, built with the project's compiler and
// flags: what the viewer's own start-up is held to (bench/table.py).
int main() {}
