include "Lib\\X.GS"
include L"two.gs"
static final class B isclass A, C
{
  public int[ ] a, b = 3;
  define string S = "s";
  native void g(int x, Foo[] y);
  Foo h(void);
};
game class D { };
