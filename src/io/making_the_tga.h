// Where a refusal sends a user who must make a TGA first: a section of the
// README, which ships in a clone, in the zip and in every install, and of
// the manual page, which is there once the tool is installed.
#pragma once

constexpr char kMakingTheTgaHint[] = "(see \"Making the TGA\" in the README or tgahex(1))";
