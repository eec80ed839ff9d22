// ostrel: the console.
int main() { return 0; }
