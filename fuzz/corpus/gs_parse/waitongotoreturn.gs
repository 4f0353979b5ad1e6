class A {
  thread void t() {
    wait() {
      on "M", "N", msg: return;
      on "M", "": { goto done; }
    }
    done: return 1;
  }
};
