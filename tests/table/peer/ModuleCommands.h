// The modules of the image peer's host: the archives of its data folder's "modules/" for the
// ruleset "Starter", loaded and unloaded through the module manager, and the campaign opened
// and saved through the program's own campaign database and module map steps. Commands (after
// the word "module"; NAME is the rest of the line):
//   scan              finds the archives; "SCANNED <count>"
//   load NAME         loads the module; "LOADED NAME", or "NOTLOADED NAME"
//   unload NAME       "UNLOADED NAME"
//   open              reads db.xml and modulemaps.xml as the program does when the campaign
//                     opens; "OPENED <result>"
//   save              writes the layer files, db.xml and modulemaps.xml as the program saves;
//                     "SAVEDALL <result>"
#pragma once

#include <string>

// Runs one command line (without "module"); false for a line it does not know.
bool RunModuleCommand(const std::string& line);
// The module trees and records go before the token pictures they hold do.
void ForgetModules();
