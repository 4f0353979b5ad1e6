include "lamp.gs"
class Signal isclass Lamp
{
  int aspect = 2;
  public void Show(int a)
  {
    aspect = a;
    Light(a > 0);
  }
};
