-- Nothing the session needs a display or a sound card for: the game runs
-- headless, and its exit status is the session's.
function love.conf(t)
    t.identity = "brenlow-session"
    t.window = false
    t.modules.audio = false
    t.modules.sound = false
    t.modules.graphics = false
    t.modules.window = false
end
