#!/usr/bin/env python3
"""Runs each test program of a build tree whole, as one process.

CTest runs every test suite in a process of its own, which hides a suite
that leaves something behind (an environment variable, a global, a library
configured once per process) for a later suite of the same program: here
all of a program's suites share one process, in the program's own order.
It also starts a tenth as many processes.

    tools/run_whole_programs.py BUILD_DIR [--jobs N] [--label L | --exclude-label L]
        [--output-dir DIR] [--own-display 'XVFB ARGUMENTS']

The programs and their working folders, labels, time limits (at most 20
minutes a program) and resource locks come from CTest's own list of the tree's cases (those that run a
gtest filter); the tree's other cases of the same labels (scripts, a
program under valgrind) run through CTest beside them. Programs sharing a
resource lock run one after another, as CTest runs them; the others side
by side, the slowest first (by CTest's record of its last run, else by
their cases' COST, else by their number of suites). Each program's time
is printed, and for a failed one the output of its failed tests (all of
it from the test it stopped in, if it crashed or hung); each program's
whole output is kept in DIR/<program>.txt if asked. The exit status is 1
if anything failed.

With --own-display each program (and the other cases, together) gets a
virtual X server of its own, started with the arguments given: the
programs that take turns on one shared display (the lock named
x11_display_state, for what belongs to a whole display: its selections,
its keyboard layout, the input focus) then run side by side.
"""
import argparse
import contextlib
import json
import os
import secrets
import select as io_select
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

MAX_PROGRAM_SECONDS = 1200
# The lock of tests/CMakeLists.txt's display programs: what it orders is
# the shared display's, so a program with a display of its own needs none.
DISPLAY_LOCK = 'x11_display_state'
# How long a virtual X server may take to start on a loaded machine.
DISPLAY_START_SECONDS = 60


def ctest_cases(build_dir):
	out = subprocess.run(['ctest', '--test-dir', build_dir, '--show-only=json-v1'],
		check=True, capture_output=True, text=True).stdout
	return json.loads(out)['tests']


def last_costs(build_dir):
	"""Seconds each case took in CTest's last run of the tree, where known."""
	costs = {}
	path = os.path.join(build_dir, 'Testing', 'Temporary', 'CTestCostData.txt')
	try:
		with open(path) as f:
			for line in f:
				if line.startswith('---'):
					break
				parts = line.split()
				if len(parts) == 3:
					costs[parts[0]] = float(parts[2])
	except OSError:
		pass
	return costs


def select(cases, costs, label, exclude_label):
	"""The selected test programs (slowest first) and the numbers of the
	other selected cases."""
	programs = {}
	others = []
	for number, case in enumerate(cases, 1):
		props = {p['name']: p['value'] for p in case.get('properties', [])}
		labels = props.get('LABELS', [])
		if label and label not in labels:
			continue
		if exclude_label and exclude_label in labels:
			continue
		# A test program and the suites it runs; not a program run under
		# another (valgrind) or with arguments of its own.
		command = case.get('command') or []
		if len(command) != 2 or not command[1].startswith('--gtest_filter='):
			others.append(number)
			continue
		program = programs.setdefault(command[0], {
			'path': command[0],
			'cwd': props.get('WORKING_DIRECTORY'),
			'locks': tuple(props.get('RESOURCE_LOCK', [])),
			'timeout': 0.0,
			'cost': 0.0,
			'suites': 0,
		})
		program['timeout'] += float(props.get('TIMEOUT', 1500))
		program['cost'] += costs.get(case['name'], float(props.get('COST', 0.0)))
		program['suites'] += 1
	for program in programs.values():
		# A hang ends within the time the program's suites would have had
		# under CTest, and early enough for CI to report it: the longest
		# program takes about two and a half minutes on a loaded machine.
		program['timeout'] = min(program['timeout'], MAX_PROGRAM_SECONDS)
	order = sorted(programs.values(), key=lambda p: (-p['cost'], -p['suites']))
	return order, others


def failed_tests_output(output):
	"""The lines of the failed tests and the closing summary; all from the
	last test started if the program stopped inside it; the last lines if no
	test can be told apart."""
	lines = output.splitlines()
	shown = []
	current = None
	for line in lines:
		if line.startswith('[ RUN      ] '):
			current = [line]
		elif current is not None:
			current.append(line)
			if line.startswith(('[       OK ] ', '[  SKIPPED ] ')):
				current = None
			elif line.startswith('[  FAILED  ] '):
				shown += current
				current = None
	if current is not None:
		shown += current
	summary = [i for i, line in enumerate(lines) if line.startswith('[==========] ')]
	if len(summary) >= 2:
		shown += lines[summary[-1]:]
	if not shown:
		shown = lines[-60:]
	return '\n'.join(shown)


def xauthority_entry(cookie):
	"""An Xauthority record of the cookie for any display of any host: the
	server and its clients share one file, written before the server (which
	picks its own number) starts."""
	def counted(data):
		return struct.pack('>H', len(data)) + data
	family_wild = 0xffff
	return (struct.pack('>H', family_wild) + counted(b'') + counted(b'')
		+ counted(b'MIT-MAGIC-COOKIE-1') + counted(cookie))


@contextlib.contextmanager
def virtual_display(server_args):
	"""A virtual X server of its own, as xvfb-run starts one (a cookie, no
	TCP), on a display number it chooses itself (no race with servers that
	start meanwhile): yields the environment its clients need."""
	with tempfile.TemporaryDirectory(prefix='vx-display-') as folder:
		auth = os.path.join(folder, 'Xauthority')
		with open(auth, 'wb') as f:
			f.write(xauthority_entry(secrets.token_bytes(16)))
		read_end, write_end = os.pipe()
		with tempfile.TemporaryFile() as log:
			server = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-auth', auth,
				'-nolisten', 'tcp'] + shlex.split(server_args), pass_fds=(write_end,),
				stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
				start_new_session=True)
			os.close(write_end)
			try:
				number = read_display_number(read_end, server)
				if number is None:
					log.seek(0)
					raise RuntimeError('Xvfb did not start:\n'
						+ log.read().decode(errors='replace'))
				yield dict(os.environ, DISPLAY=':%d' % number, XAUTHORITY=auth)
			finally:
				os.close(read_end)
				server.terminate()
				try:
					server.wait(10)
				except subprocess.TimeoutExpired:
					server.kill()
					server.wait()


def read_display_number(fd, server):
	"""The number the server writes once it takes connections; None if it
	ends or takes too long first."""
	deadline = time.monotonic() + DISPLAY_START_SECONDS
	text = b''
	while not text.endswith(b'\n'):
		left = deadline - time.monotonic()
		if left <= 0:
			return None
		ready, _, _ = io_select.select([fd], [], [], min(left, 1.0))
		if ready:
			data = os.read(fd, 64)
			if not data:
				return None
			text += data
		elif server.poll() is not None:
			return None
	return int(text)


def run_program(program, env=None):
	"""Runs the program whole: (passed, status, output, seconds, CPU seconds)."""
	start = time.monotonic()
	with tempfile.TemporaryFile() as out:
		# A session of its own: a program that hangs is stopped with the
		# servers and helpers it started.
		child = subprocess.Popen([program['path']], cwd=program['cwd'], env=env,
			stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
		deadline = start + program['timeout']
		timed_out = False
		while True:
			pid, wait_status, usage = os.wait4(child.pid, os.WNOHANG)
			if pid:
				break
			if time.monotonic() > deadline:
				timed_out = True
				os.killpg(child.pid, signal.SIGKILL)
				pid, wait_status, usage = os.wait4(child.pid, 0)
				break
			time.sleep(0.1)
		child.returncode = os.waitstatus_to_exitcode(wait_status)
		out.seek(0)
		output = out.read().decode(errors='replace')
	status = ('timed out after %d s' % program['timeout'] if timed_out
		else 'exit status %d' % child.returncode)
	return (child.returncode == 0 and not timed_out, status, output,
		time.monotonic() - start, usage.ru_utime + usage.ru_stime)


def main():
	parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
	parser.add_argument('build_dir')
	parser.add_argument('--jobs', type=int, default=os.cpu_count())
	parser.add_argument('--label')
	parser.add_argument('--exclude-label')
	parser.add_argument('--output-dir')
	parser.add_argument('--own-display', metavar='XVFB_ARGUMENTS')
	args = parser.parse_args()
	if args.output_dir:
		os.makedirs(args.output_dir, exist_ok=True)

	programs, others = select(ctest_cases(args.build_dir), last_costs(args.build_dir),
		args.label, args.exclude_label)
	if not programs:
		print('run_whole_programs: no test programs in', args.build_dir, file=sys.stderr)
		return 1
	locks = {}
	for program in programs:
		for name in program['locks']:
			locks.setdefault(name, threading.Lock())
	print_lock = threading.Lock()
	failed = []

	def report(name, result, whole=True):
		passed, status, output, seconds, cpu = result
		if args.output_dir:
			with open(os.path.join(args.output_dir, name + '.txt'), 'w') as f:
				f.write(output)
		with print_lock:
			times = '%6.1f s' % seconds + (', %6.1f CPU s' % cpu if cpu is not None else '')
			if passed:
				print('%-40s passed  %s' % (name, times), flush=True)
			else:
				failed.append(name)
				print('%-40s FAILED  %s (%s)\n%s' % (name, times, status,
					failed_tests_output(output) if whole else output), flush=True)

	def display():
		if args.own_display is None:
			return contextlib.nullcontext(None)
		return virtual_display(args.own_display)

	def run(program):
		names = program['locks']
		if args.own_display is not None:
			names = [name for name in names if name != DISPLAY_LOCK]
		held = [locks[name] for name in sorted(names)]
		for lock in held:
			lock.acquire()
		try:
			try:
				with display() as env:
					result = run_program(program, env)
			except RuntimeError as e:
				result = (False, 'no display', str(e), 0.0, None)
			report(os.path.basename(program['path']), result)
		finally:
			for lock in reversed(held):
				lock.release()

	def run_others():
		start = time.monotonic()
		try:
			with display() as env:
				r = subprocess.run(['ctest', '--test-dir', args.build_dir,
					'--output-on-failure', '-I', '0,0,0,' + ','.join(map(str, others))],
					env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
					errors='replace')
			result = (r.returncode == 0, 'exit status %d' % r.returncode, r.stdout + r.stderr)
		except RuntimeError as e:
			result = (False, 'no display', str(e))
		report('other-ctest-cases', result + (time.monotonic() - start, None), whole=False)

	with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
		waits = [pool.submit(run_others)] if others else []
		waits += [pool.submit(run, program) for program in programs]
		for w in waits:
			w.result()
	if failed:
		print('run_whole_programs: %d of %d failed: %s'
			% (len(failed), len(programs) + bool(others), ', '.join(failed)), file=sys.stderr)
		return 1
	print('run_whole_programs: %d programs passed, run whole%s'
		% (len(programs), ', and %d other cases' % len(others) if others else ''))
	return 0


if __name__ == '__main__':
	sys.exit(main())
