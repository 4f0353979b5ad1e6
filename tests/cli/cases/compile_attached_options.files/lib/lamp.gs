class Lamp
{
  public void Light(bool lit) { }
};
