class A
{
  int f(int a)
  {
    if (a)
      return 1
        ;
    x
      =
      y
      ;
    return
      a
      +
      1;
  }
}
;
