class A {
  void f() {
    for (i = 0, j = 1; i < 10; i++, j--) continue;
    for (;;) break;
    while (x)
    {
      int k;
      k = 2;
    }
  }
};
