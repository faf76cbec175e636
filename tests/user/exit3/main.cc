// A program that ends at once with exit code 3 (for the parent's exit notice).
int main()
{
  return 3;
}
