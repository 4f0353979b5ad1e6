class Base {
  int count = 3;
  public int Add(int a, int b) { return a + b; }
};
class Main isclass Base {
  string name;
  public void Run(void) {
    int i;
    float f = 1;
    for (i = 1; i < 10; i++) {
      if (i == 5) break;
      count = Add(count, i);
    }
    while (f < 100.0) ;;;;f = f * 2;
    name = "n" + i;
    switch (i) { case 1: i = 2; break; default: i = 0; }
  }
};
