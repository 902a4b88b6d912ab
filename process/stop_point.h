#pragma once
// A program of the board's tools on the process: its signals, its one text
// window with the terminal and the plain stream, its steps, and its one stop
// point. Whatever ends a program before the end of its steps (a stop, a
// run-time error, --help) is thrown to that point as a runtime::Ending; the
// program's end runs there, and nothing below main ends the process.

#include <string>

namespace process {

struct Program {
  // The program's steps, from its start-up (process::start_program) to its
  // normal end (window::finish).
  void (*run)(int argc, char** argv);
  // The program's own word on standard error after a stop, or none.
  void (*say_when_stopped)() = nullptr;
  // What the program's files hold, said with a run-time error's report: in
  // its box (`in_box`: the files named by their DOS names alone, so that it
  // fits a small terminal beside the report), and on standard error after
  // the report's lines. None where it answers the empty text.
  std::string (*files_word)(bool in_box) = nullptr;
  // After a stop or a run-time error, once the window is taken down and
  // before the word: the program makes its files agree with what its
  // output delivered, or none.
  void (*before_word)() = nullptr;
};

// Runs `program` and answers the exit code for main to return.
//
// The end of every run, in this order: the records still buffered are
// written out; the window that Ctrl+C left on a terminal is served, inactive,
// until it is closed, and the terminal is given back (or the plain stream
// written out); the program's files made to agree with what was delivered
// (before_word); the word on standard error: a run-time error's report (in
// the terminal's error box too) or the program's own after a stop; the exit
// code. A step that itself ends the program (standard output failing at the
// last write) makes that its ending, unless one with a word of its own came
// first; the steps after it go on.
int run_program(int argc, char** argv, const Program& program);

// The end for an allocation that fails, where an unwind would need memory
// itself: the program's end runs where it is met (each step once, also when
// a step runs out of memory again), with run-time error 203, whose report is
// written without allocating, and the process ends there. The C++
// new-handler, and for the terminal library's own failures.
[[noreturn]] void out_of_memory();

}  // namespace process
