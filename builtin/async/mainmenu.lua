-- The async worker of the main menu: a job is a function and one value,
-- both serialized, and its one result goes back serialized.
function core.job_processor(func, serialized_param)
	if type(func) ~= "function" then
		error("async job: the job's function could not be loaded")
	end
	local param = core.deserialize(serialized_param, true)
	return core.serialize(func(param)) or core.serialize(nil)
end
