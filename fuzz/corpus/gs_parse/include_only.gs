include "a.gs"
include L"b.gs"
