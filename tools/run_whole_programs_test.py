#!/usr/bin/env python3
"""What run_whole_programs.py prints of a failed program: the failed tests'
output and the summary, not the passing tests'; all from the test a crashed
program stopped in; the last lines when no test can be told apart. And the
displays of its own it gives programs: two at once are two servers, each
open to its own clients only, gone when the program is."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_whole_programs import failed_tests_output, virtual_display  # noqa: E402

HEAD = '[==========] Running 3 tests from 2 test suites.\n'
PASSED = '[ RUN      ] Alpha.Passes\npassing noise\n[       OK ] Alpha.Passes (1 ms)\n'
FAILED = '[ RUN      ] Alpha.Fails\nx_test.cpp:9: Failure\n[  FAILED  ] Alpha.Fails (2 ms)\n'
SKIPPED = '[ RUN      ] Beta.Skips\nskipping noise\n[  SKIPPED ] Beta.Skips (0 ms)\n'
SUMMARY = ('[==========] 3 tests from 2 test suites ran. (5 ms total)\n[  PASSED  ] 1 test.\n'
	'[  FAILED  ] 1 test, listed below:\n[  FAILED  ] Alpha.Fails\n')

# (what the case shows, the program's output, lines that must be shown,
# lines that must not)
CASES = [
    ('a failed test among passed and skipped ones', HEAD + PASSED + FAILED + SKIPPED + SUMMARY,
     ['x_test.cpp:9: Failure', '[  FAILED  ] Alpha.Fails (2 ms)', '[  FAILED  ] Alpha.Fails'],
     ['passing noise', 'skipping noise', '[ RUN      ] Alpha.Passes']),
    ('a crash inside the second test', HEAD + PASSED + '[ RUN      ] Beta.Crashes\nabout to crash\n'
     'Segmentation fault\n', ['[ RUN      ] Beta.Crashes', 'about to crash', 'Segmentation fault'],
     ['passing noise']),
    ('a failure before any test', 'bad flag\n' * 3 + 'cannot start\n', ['cannot start'], []),
]


def display_answers(env):
	return subprocess.run(['xdpyinfo'], env=env, stdin=subprocess.DEVNULL,
		capture_output=True).returncode == 0


def own_display_faults():
	"""Two displays of their own, open at the same time."""
	faults = []
	with virtual_display('-screen 0 640x480x24 -noreset') as first, \
			virtual_display('-screen 0 640x480x24 -noreset') as second:
		if first['DISPLAY'] == second['DISPLAY']:
			faults.append('both on %s' % first['DISPLAY'])
		for env in (first, second):
			if not display_answers(env):
				faults.append('%s does not answer its client' % env['DISPLAY'])
		if display_answers(dict(second, XAUTHORITY=first['XAUTHORITY'])):
			faults.append("%s takes the other display's cookie" % second['DISPLAY'])
	if display_answers(first):
		faults.append('%s still answers after its program' % first['DISPLAY'])
	return faults


def main():
	failed = 0
	for name, output, shown, hidden in CASES:
		text = failed_tests_output(output).split('\n')
		faults = ['missing %r' % line for line in shown if line not in text]
		faults += ['%r shown' % line for line in hidden if line in text]
		if faults:
			print('%s: %s, in:\n%s' % (name, '; '.join(faults), '\n'.join(text)))
			failed += 1
	faults = own_display_faults()
	if faults:
		print('displays of their own: ' + '; '.join(faults))
		failed += 1
	print('%d passed, %d failed' % (len(CASES) + 1 - failed, failed))
	return 1 if failed else 0


if __name__ == '__main__':
	sys.exit(main())
