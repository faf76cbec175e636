require("Qb").Env.factory:create(0x4242)
