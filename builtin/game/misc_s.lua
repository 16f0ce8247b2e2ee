-- Server-side pieces of the common helpers.

-- Delayed calls advance with the server's steps; registered before any
-- mod's step callback, so a job due now runs before the mods' steps.
core.register_globalstep(function(dtime)
	core.run_due_jobs(dtime)
end)
