class Signal
{
  public void Show(int a)
  {
    switch (a) {
      case 1: break;
    }
    continue;
  }
};
