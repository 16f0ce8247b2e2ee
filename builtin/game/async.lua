-- Running a function on an async worker: core.handle_async(func, callback,
-- ...) runs func(...) on a worker and calls callback with its results in the
-- server's next step.
local pending = {}

function core.async_event_handler(jobid, retval)
	local callback = pending[jobid]
	if not callback then
		error("core.async_event_handler: no callback waits for job " .. tostring(jobid))
	end
	pending[jobid] = nil
	callback(unpack(retval, 1, retval.n))
end

function core.handle_async(func, callback, ...)
	if type(func) ~= "function" or type(callback) ~= "function" then
		error("core.handle_async: the job and its callback must be functions", 2)
	end
	local args = {n = select("#", ...), ...}
	local jobid = core.do_async_callback(func, args, core.get_current_modname() or "??")
	pending[jobid] = callback
	return jobid
end
