-- The small math helpers the standard library lacks.

function math.hypot(x, y)
	return math.sqrt(x * x + y * y)
end

-- -1, 0 or 1; a number within `tolerance` of zero counts as zero.
function math.sign(x, tolerance)
	tolerance = tolerance or 0
	if x > tolerance then
		return 1
	elseif x < -tolerance then
		return -1
	end
	return 0
end

-- To the nearest integer, halves away from zero.
function math.round(x)
	if x >= 0 then
		return math.floor(x + 0.5)
	end
	return math.ceil(x - 0.5)
end

-- n! for a whole n from 0 up; past 170 it is infinite.
function math.factorial(n)
	if type(n) ~= "number" or n ~= math.floor(n) or n < 0 then
		error("math.factorial: a whole number from 0 up is required, not " .. tostring(n), 2)
	end
	if n > 170 then
		return math.huge
	end
	local result = 1
	for i = 2, n do
		result = result * i
	end
	return result
end
