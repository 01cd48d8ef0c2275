-- Neovim, headless, as a user's editor: opens a Windows-1251 program file,
-- starts kvalto-lsp for it and checks what the user would see: the
-- diagnostics, a hover, a go-to-definition, diagnostics following an
-- edit, and a quick fix applied. Exits with status 0 when all holds, 1 otherwise.
--   PATH=folder/of/kvalto-lsp:$PATH KVALTO_INIT=init.lua KVALTO_PROGRAM=blink.kvalt \
--     nvim --headless -n -i NONE -u NONE -c 'luafile neovim.lua'

local program = os.getenv('KVALTO_PROGRAM')
local patience = 20000

local function say(text)
  io.stderr:write(text .. '\n')
end

local function fail(text)
  say('FAIL: ' .. text)
  vim.cmd('cquit 1')
end

local function check(holds, text)
  if not holds then fail(text) end
end

-- The set-up the README gives a user, as it stands there.
dofile(os.getenv('KVALTO_INIT'))
local function kvaltoClient()
  for _, c in pairs(vim.lsp.get_active_clients()) do
    if c.name == 'kvalto' then return c.id end
  end
end

-- The file is Windows-1251; Neovim sends the server UTF-8 whatever the file holds.
vim.cmd('edit ' .. vim.fn.fnameescape(program))
local buffer = vim.api.nvim_get_current_buf()
check(vim.bo[buffer].fileencoding == 'cp1251', 'the file is not read as cp1251')
check(vim.api.nvim_buf_get_lines(buffer, 1, 2, false)[1] == '; мигалка', 'the remark is not read as cp1251')
check(vim.wait(patience, function() return kvaltoClient() ~= nil end, 20), 'kvalto-lsp did not start')
local client = kvaltoClient()

-- Diagnostics on open: the capitals on line 3, the operand "ж4" on line 6.
local function diagnosticsOn(line)
  local found = {}
  for _, d in ipairs(vim.diagnostic.get(buffer)) do
    if d.lnum == line then table.insert(found, d) end
  end
  return found
end
check(vim.wait(patience, function() return #vim.diagnostic.get(buffer) >= 2 end, 20), 'no diagnostics came')
local capitals = diagnosticsOn(2)
check(#capitals == 1 and capitals[1].severity == vim.diagnostic.severity.WARN, 'no warning on INCD')
check(capitals[1].message:find('mnemonics are lower case', 1, true), 'INCD: ' .. capitals[1].message)
-- Neovim counts columns in bytes of UTF-8: "ж" takes two.
local operand = diagnosticsOn(5)
check(#operand == 1 and operand[1].col == 6 and operand[1].end_col == 9,
  'no warning on columns 7-8 of pause_ж4: ' .. vim.inspect(operand))
check(operand[1].message:find('hold "ж4"', 1, true), 'pause_ж4: ' .. operand[1].message)

-- K on pause_64, as a user presses it: a window with the description and the address.
local function floatingText()
  for _, win in ipairs(vim.api.nvim_list_wins()) do
    if vim.api.nvim_win_get_config(win).relative ~= '' then
      return table.concat(vim.api.nvim_buf_get_lines(vim.api.nvim_win_get_buf(win), 0, -1, false), '\n')
    end
  end
end
vim.api.nvim_win_set_cursor(0, { 1, 2 })
vim.api.nvim_feedkeys('K', 'x', false)
check(vim.wait(patience, function() return floatingText() ~= nil end, 20), 'K showed no hover')
local text = floatingText()
check(text:find('Пауза (значение из данных [ms])', 1, true), 'hover: ' .. text)
check(text:find('Адрес 0000, байты 1B 64', 1, true), 'hover: ' .. text)
for _, win in ipairs(vim.api.nvim_list_wins()) do
  if vim.api.nvim_win_get_config(win).relative ~= '' then vim.api.nvim_win_close(win, true) end
end

-- gd on goto_0005: the cursor moves to incd, line 5.
vim.api.nvim_win_set_cursor(0, { 4, 1 })
vim.api.nvim_feedkeys('gd', 'x', false)
check(vim.wait(patience, function() return vim.api.nvim_win_get_cursor(0)[1] == 5 end, 20),
  'gd left the cursor on line ' .. vim.api.nvim_win_get_cursor(0)[1])

-- An edit: INCD written as incd; its warning goes, the other stays.
vim.api.nvim_buf_set_lines(buffer, 2, 3, false, { 'incd' })
check(vim.wait(patience, function() return #diagnosticsOn(2) == 0 end, 20), 'the warning on INCD stayed')
check(#diagnosticsOn(5) == 1, 'the warning on pause_ж4 went')

-- Written back as the editor would: Windows-1251 ("ж" is E6), CR LF.
vim.cmd('write')
local file = io.open(program, 'rb')
local bytes = file:read('*a')
file:close()
check(bytes == 'pause_64\r\n; \236\232\227\224\235\234\224\r\nincd\r\ngoto_0005\r\nincd\r\npause_\2304\r\nstop\r\n',
  'the file written holds ' .. vim.inspect(bytes))

-- A quick fix, as a user takes it: a line with leading blanks, the code
-- action on it, the one fix offered chosen. Neovim 0.7.2 has no `apply`
-- and asks through vim.ui.select, answered here with the first choice.
vim.api.nvim_buf_set_lines(buffer, 7, 7, false, { '  stop' })
check(vim.wait(patience, function() return #diagnosticsOn(7) == 1 end, 20), 'no warning on the blanks')
local offered
vim.ui.select = function(items, opts, choose)
  offered = items
  choose(items[1], 1)
end
vim.api.nvim_win_set_cursor(0, { 8, 0 })
vim.lsp.buf.code_action({ only = { 'quickfix' }, apply = true })
check(vim.wait(patience, function() return vim.api.nvim_buf_get_lines(buffer, 7, 8, false)[1] == 'stop' end, 20),
  'the quick fix left ' .. vim.inspect(vim.api.nvim_buf_get_lines(buffer, 7, 8, false)) .. ' of ' .. vim.inspect(offered))
check(vim.wait(patience, function() return #diagnosticsOn(7) == 0 end, 20), 'the warning on the blanks stayed')

vim.lsp.stop_client(client)
check(vim.wait(patience, function() return vim.lsp.client_is_stopped(client) end, 20), 'kvalto-lsp did not stop')
say('ok: diagnostics, K, gd, an edit and a quick fix')
vim.cmd('qall!')
