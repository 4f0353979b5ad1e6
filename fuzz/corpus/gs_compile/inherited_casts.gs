class P { public int n; };
class Q isclass P { };
class B {
  public void take(float x, int y, string s, Q q, P r) { }
  public int run(int a, float b) { return a; }
};
class A isclass B {
  public int run(int a, float b) {
    P p;
    Q q;
    take(a, b, true, p, q);
    return inherited(b, a);
  }
};
