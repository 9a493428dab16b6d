// The tests' MQTT brokers are the local run's: a real Aedes broker with a WebSocket listener
// on 127.0.0.1 and a free port. No side effects on import.
export { startBroker } from '../../../scripts/loopback-broker.mjs';
