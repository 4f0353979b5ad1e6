class A { void f() {
  switch (v) {
    case 1: x = 0x7fffffff;
    case 2:
    default: y = 0xFFFFFFFFFF + 99999999999 + 2147483647 + 010;
  }
} };
