class A { void f() { if (o.isclass(Foo) and !p or ~q == r) s = t.copy(u); else { ++i; --j; k[, 2] = l[1, 2]; me.x = +m % n / 2 << 1 >> 3 & 4 ^ 5 | 6 <= 7; } } };
