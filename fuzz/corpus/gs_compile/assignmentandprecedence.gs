class A {
  void f() {
    a = b = c;
    a - b - c;
    x = -y * (int) z + w.v[1] [2,] ;
  }
};
