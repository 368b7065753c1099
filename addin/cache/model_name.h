// Which texts may name a model: a model name becomes part of a file path.
#pragma once

// Longest valid model name.
constexpr int kMaxModelName = 8;

// 0 when the counted string `name` may name a model, -1 when not: more than 8 characters, a
// ".", "\", ":" or " ", empty, or naming a Windows device (CON, NUL, COM1, ...) in any part.
int CheckValid(const unsigned char* name);
