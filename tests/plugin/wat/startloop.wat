;; A test plug-in module.
(module
  (memory (export "memory") 2)
  (global $top (mut i32) (i32.const 65536))
  (data (i32.const 16) "{\"id\":\"test.start\",\"name\":\"Start\",\"kind\":\"filter\"}")
  (func (export "qv_abi_version") (result i32) (i32.const 1))
  (func (export "qv_manifest") (result i64) (i64.const 214748364816))
  (func (export "qv_alloc") (param $n i32) (result i32)
    (local $p i32)
    (local.set $p (global.get $top))
    (global.set $top (i32.and (i32.add (i32.add (global.get $top) (local.get $n)) (i32.const 15)) (i32.const -16)))
    (block $ok
      (loop $grow
        (br_if $ok (i32.le_u (global.get $top) (i32.mul (memory.size) (i32.const 65536))))
        (if (i32.eq (memory.grow (i32.const 16)) (i32.const -1)) (then (return (i32.const 0))))
        (br $grow)))
    (local.get $p))
  (func (export "qv_filter") (param $p i32) (param $len i32) (param $w i32) (param $h i32) (param $c i32)
        (param $fmt i32) (param $j i32) (param $jl i32) (result i32)
    (i32.const 0))
  (func $spin (loop $l (br $l))) (start $spin))
