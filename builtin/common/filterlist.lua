-- A list the menu shows a page at a time: its rows come from a fetch
-- function, are kept sorted, narrowed by a search text and remember the
-- selected row by its key, so a refresh or a new filter keeps the
-- selection when the row is still there.
filterlist = {}
filterlist.__index = filterlist

-- fetch() -> rows; key(row) -> a unique string; text(row) -> the text the
-- search looks in; less(a, b) -> the order (optional).
function filterlist.new(def)
	local self = setmetatable({
		fetch = def.fetch,
		key = def.key,
		text = def.text,
		less = def.less,
		page_size = def.page_size or 8,
		empty_text = def.empty_text or "Nothing here yet.",
		all = {},
		shown = {},
		filter = "",
		page = 1,
		selected_key = nil,
	}, filterlist)
	self:refresh()
	return self
end

function filterlist:refresh()
	local ok, rows = pcall(self.fetch)
	self.all = ok and type(rows) == "table" and rows or {}
	self.fetch_error = not ok and tostring(rows) or nil
	if self.less then
		table.sort(self.all, self.less)
	end
	self:apply_filter()
end

function filterlist:apply_filter()
	local needle = self.filter:lower()
	self.shown = {}
	for _, row in ipairs(self.all) do
		if needle == "" or self.text(row):lower():find(needle, 1, true) then
			self.shown[#self.shown + 1] = row
		end
	end
	if not self:selected() then
		self.selected_key = nil
	end
	self.page = math.max(1, math.min(self.page, self:page_count()))
end

function filterlist:set_filter(text)
	text = text or ""
	if text ~= self.filter then
		self.filter = text
		self.page = 1
		self:apply_filter()
	end
end

function filterlist:page_count()
	return math.max(1, math.ceil(#self.shown / self.page_size))
end

-- The rows of the current page, with their index among the shown rows.
function filterlist:page_rows()
	local rows = {}
	local first = (self.page - 1) * self.page_size + 1
	for i = first, math.min(first + self.page_size - 1, #self.shown) do
		rows[#rows + 1] = {index = i, row = self.shown[i]}
	end
	return rows
end

function filterlist:turn(delta)
	self.page = math.max(1, math.min(self.page + delta, self:page_count()))
end

function filterlist:select_index(i)
	local row = self.shown[i]
	self.selected_key = row and self.key(row) or nil
end

function filterlist:select_key(key)
	self.selected_key = nil
	for i, row in ipairs(self.shown) do
		if self.key(row) == key then
			self.selected_key = key
			self.page = math.floor((i - 1) / self.page_size) + 1
			return
		end
	end
end

function filterlist:selected()
	if self.selected_key == nil then
		return nil
	end
	for _, row in ipairs(self.shown) do
		if self.key(row) == self.selected_key then
			return row
		end
	end
end

-- The elements of the list: one button per row ("<prefix>_row_<i>"), the
-- selected one marked, and page buttons when there is more than a page.
function filterlist:formspec(prefix, x, y, w, caption_of)
	local fs = {}
	local esc = core.formspec_escape
	local selected = self:selected()
	-- A row button holds some five and a half characters per unit of width
	-- at every window size (the form's text grows with its units); a
	-- longer caption ends in "..." instead of running past the button.
	local max_chars = math.max(4, math.floor(w * 5.5) - 2)
	for n, entry in ipairs(self:page_rows()) do
		local caption = caption_of(entry.row)
		-- The marks of the selected row take room of their own.
		local limit = entry.row == selected and max_chars - 4 or max_chars
		if #caption > limit then
			-- Cut on a character's first byte, never inside a UTF-8 sequence.
			local cut = limit - 3
			while cut > 1 and (caption:byte(cut + 1) or 0) >= 0x80 and caption:byte(cut + 1) < 0xC0 do
				cut = cut - 1
			end
			caption = caption:sub(1, cut) .. "..."
		end
		if entry.row == selected then
			caption = "> " .. caption .. " <"
		end
		fs[#fs + 1] = ("button[%g,%g;%g,0.6;%s_row_%d;%s]"):format(x, y + (n - 1) * 0.65, w,
				prefix, entry.index, esc(caption))
	end
	if #self.shown == 0 then
		fs[#fs + 1] = ("label[%g,%g;%s]"):format(x, y + 0.3, esc(self.filter ~= "" and
				"Nothing matches the search." or self.empty_text))
	end
	if self:page_count() > 1 then
		local py = y + self.page_size * 0.65
		fs[#fs + 1] = ("button[%g,%g;1,0.6;%s_prev;<]"):format(x, py, prefix)
		fs[#fs + 1] = ("label[%g,%g;%s]"):format(x + 1.2, py + 0.3,
				esc(("Page %d of %d"):format(self.page, self:page_count())))
		fs[#fs + 1] = ("button[%g,%g;1,0.6;%s_next;>]"):format(x + w - 1, py, prefix)
	end
	return fs
end

-- Row and page buttons of this list among the fields; true when one was.
function filterlist:handle(prefix, fields)
	if fields[prefix .. "_prev"] then
		self:turn(-1)
		return true
	elseif fields[prefix .. "_next"] then
		self:turn(1)
		return true
	end
	for name in pairs(fields) do
		local i = name:match("^" .. prefix .. "_row_(%d+)$")
		if i then
			self:select_index(tonumber(i))
			return true
		end
	end
	return false
end
