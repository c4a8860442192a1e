// qorv-voice: composes the libraries; the start-up sequence lives in program.cpp beside it.
#include "program.h"

int main(int argc, char** argv) { return qorv_ui::run_program(argc, argv); }
