#!/usr/bin/python3
"""A POP3 server without UIDL, for benchmarks: relays to a real server and
turns every UIDL command into one the server refuses, in its place in the
dialogue, so that pipelined replies stay in order.

  no_uidl_proxy.py LISTEN-PORT SERVER-HOST SERVER-PORT

Plain POP3 only (it must read the commands). Runs until killed.
"""
import asyncio
import sys

listen_port, host, port = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])


async def client_to_server(reader, writer):
    while True:
        line = await reader.readline()
        if not line:
            break
        if line.split(b" ")[0].strip().upper() == b"UIDL":
            line = b"UIDL 999999999\r\n"
        writer.write(line)
        await writer.drain()
    writer.close()


async def server_to_client(reader, writer):
    while True:
        data = await reader.read(65536)
        if not data:
            break
        writer.write(data)
        await writer.drain()
    writer.close()


async def handle(client_reader, client_writer):
    server_reader, server_writer = await asyncio.open_connection(host, port)
    await asyncio.gather(client_to_server(client_reader, server_writer),
                         server_to_client(server_reader, client_writer),
                         return_exceptions=True)


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", listen_port)
    async with server:
        await server.serve_forever()


asyncio.run(main())
