class A {
  int k;
  void f(int i, object o) {
    switch (i) {
      case 1: case 2: k = 1;
      case 3: { while (i > 0) { i--; if (i == 2) continue; break; } }
      default: break;
    }
    wait() {
      on "a", "b": k = 2;
      on "c", "d", o: break;
      on "e", "f": continue;
    }
    on "g", "h": k = 3;
    goto end;
    end: k = 4;
  }
};
