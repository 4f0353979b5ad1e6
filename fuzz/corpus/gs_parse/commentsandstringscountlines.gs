class A /* one
two */ {
  string s = "a
b";
  // c
  int i = 1;
};
