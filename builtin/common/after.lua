-- core.after: a call made once a number of seconds of game steps have
-- passed. Jobs wait in a binary heap ordered by due time (then by order of
-- registration), so a step costs only the jobs that fall due.
local heap = {}
local count = 0
local sequence = 0
local now = 0

local function earlier(a, b)
	if a.due ~= b.due then
		return a.due < b.due
	end
	return a.seq < b.seq
end

local function push(job)
	count = count + 1
	local i = count
	heap[i] = job
	while i > 1 do
		local parent = math.floor(i / 2)
		if not earlier(heap[i], heap[parent]) then
			break
		end
		heap[i], heap[parent] = heap[parent], heap[i]
		i = parent
	end
end

local function pop()
	local top = heap[1]
	heap[1] = heap[count]
	heap[count] = nil
	count = count - 1
	local i = 1
	while true do
		local left, right, smallest = 2 * i, 2 * i + 1, i
		if left <= count and earlier(heap[left], heap[smallest]) then
			smallest = left
		end
		if right <= count and earlier(heap[right], heap[smallest]) then
			smallest = right
		end
		if smallest == i then
			break
		end
		heap[i], heap[smallest] = heap[smallest], heap[i]
		i = smallest
	end
	return top
end

local job_methods = {}
job_methods.__index = job_methods

-- A cancelled job stays in the heap until it falls due and is skipped then:
-- cancelling costs nothing.
function job_methods:cancel()
	self.cancelled = true
end

function core.after(delay, func, ...)
	if type(delay) ~= "number" or delay ~= delay then
		error("core.after: the delay must be a number, not " .. tostring(delay), 2)
	end
	if type(func) ~= "function" then
		error("core.after: the job must be a function, not a " .. type(func), 2)
	end
	sequence = sequence + 1
	local job = setmetatable({
		due = now + math.max(delay, 0),
		seq = sequence,
		func = func,
		args = {n = select("#", ...), ...},
		mod = core.get_current_modname and core.get_current_modname() or nil,
	}, job_methods)
	push(job)
	return job
end

-- Runs the jobs due after dtime more seconds. A job that raises an error
-- is logged with its mod's name and the other jobs still run; a job added
-- by a running job runs at the earliest on the next step.
function core.run_due_jobs(dtime)
	now = now + dtime
	local due = {}
	while count > 0 and heap[1].due <= now do
		due[#due + 1] = pop()
	end
	for i = 1, #due do
		local job = due[i]
		if not job.cancelled then
			if core.set_last_run_mod and job.mod then
				core.set_last_run_mod(job.mod)
			end
			local ok, err = pcall(job.func, unpack(job.args, 1, job.args.n))
			if not ok then
				local message = "Error in a job of core.after from mod '" ..
					tostring(job.mod or "??") .. "': " .. tostring(err)
				if core.log then
					core.log("error", message)
				else
					print(message)
				end
			end
		end
	end
end

