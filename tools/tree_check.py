"""What the checks of the tree share: the project root they read (the first
argument, else the folder above tools/) and how they report: one line per
problem, a count on stderr and status 1, or one line saying all is well."""
import os
import sys


def run(argv, check, clean_text, problems_text):
    root = os.path.abspath(argv[1] if len(argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} {problems_text}', file=sys.stderr)
        return 1
    print(clean_text)
    return 0
