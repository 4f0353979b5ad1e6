class A { void f() { c = 'ab' + '\n' + 1.5 + "s\tq" + true + false + null + '\0' + 2.f + '\377'; } };
