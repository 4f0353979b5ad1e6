class A { void f() { o = new Foo(); a = new int[n]; b = new Foo[3]; c = new Bar(1, 2); d = cast<Foo> e; f2 = (string[]) g; h = cast<int[]> i; } };
