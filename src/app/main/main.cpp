// The process entry: everything happens in run().
#include "app/startup.h"

int main() { velloran::run(); }
