// qorv-voice: composes the libraries; the start-up sequence lives in the UI bridge library.
#include "program.h"

int main(int argc, char** argv) { return qorv_ui::run_program(argc, argv); }
