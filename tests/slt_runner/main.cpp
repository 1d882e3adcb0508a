// Placeholder until the SQL logic test runner lands.
int main() { return 0; }
