class A { /* open comment
 string s = "x
