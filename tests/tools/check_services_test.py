#!/usr/bin/env python3
"""The declared-once check on small header sets: it names a function declared in two headers and
lets through what is not a second declaration (members, function-pointer fields, overloads with
other parameters, file-local helpers, a definition in one header)."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_services.py")

CASES = [
    # (headers {name: text}, names reported)
    ({"a.h": "void f(int x);\n", "b.h": "void f(int);\n"}, ["f(int)"]),
    ({"a.h": "int32_t g(const char* text, int32_t colour);\n",
      "b.h": "// g is the a.h one\nint32_t g(const char* s, int32_t c);  // again\n"}, ["g(constchar*, int32_t)"]),
    ({"a.h": "void h();\nvoid h();\n"}, ["h()"]),
    ({"a.h": "namespace n {\nvoid k(int a);\n}\n", "b.h": "namespace n { void k(int b); }\n"}, ["k(int)"]),
    ({"a.h": "inline int m(int a) { return a; }\n", "b.h": "int m(int a);\n"}, ["m(int)"]),
    ({"a.h": "void p(int a);\n", "b.h": "void p(const char* s);\n"}, []),
    ({"a.h": "struct s {\n  void q();\n  void (*r)(int);\n};\n",
      "b.h": "void q();\nstruct t { void (*r)(int); int q() const { return 0; } };\n"}, []),
    ({"a.h": "namespace {\nvoid u() {}\n}\n", "b.h": "namespace {\nvoid u() {}\n}\n"}, []),
    ({"a.h": "extern lua_State* L0;\nconstexpr int N = 3;\nusing fn = void (*)(int);\n",
      "b.h": "extern lua_State* L0x;\n#define v(x) (x)\n"}, []),
]


class DeclaredOnce(unittest.TestCase):
    def test_cases(self):
        for headers, expected in CASES:
            with self.subTest(headers=headers), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, "inc"))
                for name, text in headers.items():
                    with open(os.path.join(root, "inc", name), "w") as f:
                        f.write(text)
                run = subprocess.run([sys.executable, CHECK, root, "inc"], capture_output=True, text=True)
                reported = [line.split(" is declared")[0] for line in run.stdout.splitlines() if " is declared" in line]
                self.assertEqual(reported, expected, run.stdout)
                self.assertEqual(run.returncode, 1 if expected else 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
