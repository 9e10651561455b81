// Placeholder so that the tree links; replaced by the real procedures.
int main() { return 0; }
