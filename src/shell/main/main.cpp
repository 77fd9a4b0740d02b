// The process entry: everything happens in run().
#include "shell/app/startup.h"

int main() { velloran::run(); }
