class A { void f() { g((a, b), c); h(); o.m(1).size(); ; } };
