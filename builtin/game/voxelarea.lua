-- VoxelArea: the box of nodes a voxel manipulator reads, and the flat
-- index of each node in its data arrays (x fastest, then y, then z;
-- the first node is 1).
local floor = math.floor

VoxelArea = {
	MinEdge = vector.new(1, 1, 1),
	MaxEdge = vector.new(0, 0, 0),
	ystride = 0,
	zstride = 0,
}

local function check_edge(what, edge)
	if type(edge) ~= "table" or type(edge.x) ~= "number" or type(edge.y) ~= "number" or
			type(edge.z) ~= "number" then
		error("VoxelArea: " .. what .. " must be a position with numbers x, y and z", 3)
	end
end

local function new_area(class, o)
	o = o or {}
	check_edge("MinEdge", o.MinEdge or class.MinEdge)
	check_edge("MaxEdge", o.MaxEdge or class.MaxEdge)
	o.MinEdge = vector.copy(o.MinEdge or class.MinEdge)
	o.MaxEdge = vector.copy(o.MaxEdge or class.MaxEdge)
	setmetatable(o, class)
	local e = o:getExtent()
	o.ystride = e.x
	o.zstride = e.x * e.y
	return o
end

VoxelArea.__index = VoxelArea

-- VoxelArea(minp, maxp) or VoxelArea:new{MinEdge = minp, MaxEdge = maxp}.
function VoxelArea:new(o)
	return new_area(self, o)
end

setmetatable(VoxelArea, {__call = function(class, minp, maxp)
	return new_area(class, {MinEdge = minp, MaxEdge = maxp})
end})

function VoxelArea:getExtent()
	local lo, hi = self.MinEdge, self.MaxEdge
	return vector.new(hi.x - lo.x + 1, hi.y - lo.y + 1, hi.z - lo.z + 1)
end

function VoxelArea:getVolume()
	local e = self:getExtent()
	if e.x <= 0 or e.y <= 0 or e.z <= 0 then
		return 0
	end
	return e.x * e.y * e.z
end

function VoxelArea:index(x, y, z)
	local lo = self.MinEdge
	return (z - lo.z) * self.zstride + (y - lo.y) * self.ystride + (x - lo.x) + 1
end

function VoxelArea:indexp(p)
	return self:index(floor(p.x), floor(p.y), floor(p.z))
end

function VoxelArea:position(i)
	local lo = self.MinEdge
	i = i - 1
	local z = floor(i / self.zstride)
	i = i - z * self.zstride
	local y = floor(i / self.ystride)
	local x = i - y * self.ystride
	return vector.new(x + lo.x, y + lo.y, z + lo.z)
end

function VoxelArea:contains(x, y, z)
	local lo, hi = self.MinEdge, self.MaxEdge
	return x >= lo.x and x <= hi.x and y >= lo.y and y <= hi.y and z >= lo.z and z <= hi.z
end

function VoxelArea:containsp(p)
	return self:contains(p.x, p.y, p.z)
end

function VoxelArea:containsi(i)
	return i >= 1 and i <= self:getVolume()
end

-- The indices of the box from (minx, miny, minz) to (maxx, maxy, maxz)
-- inside this area, row by row. A box reaching outside the area is cut to it.
function VoxelArea:iter(minx, miny, minz, maxx, maxy, maxz)
	local lo, hi = self.MinEdge, self.MaxEdge
	minx, miny, minz = math.max(minx, lo.x), math.max(miny, lo.y), math.max(minz, lo.z)
	maxx, maxy, maxz = math.min(maxx, hi.x), math.min(maxy, hi.y), math.min(maxz, hi.z)
	if minx > maxx or miny > maxy or minz > maxz then
		return function() return nil end
	end
	local width = maxx - minx
	local y, z = miny, minz
	local row_start = self:index(minx, y, z)
	local i = row_start - 1
	return function()
		i = i + 1
		if i > row_start + width then
			y = y + 1
			if y > maxy then
				y = miny
				z = z + 1
				if z > maxz then
					return nil
				end
			end
			row_start = self:index(minx, y, z)
			i = row_start
		end
		return i
	end
end

function VoxelArea:iterp(minp, maxp)
	return self:iter(minp.x, minp.y, minp.z, maxp.x, maxp.y, maxp.z)
end
