// Test support for the Discover services: the real HTTP channel over a fake
// desktop shell whose far side the test answers request by request.
import { Component, EnvironmentProviders, Provider } from '@angular/core';
import { farSideTestProviders, ScriptedFarSide } from '../../testing/scripted-far-side';

@Component({ template: '' })
class BlankPage {}

export { ScriptedFarSide, json } from '../../testing/scripted-far-side';
export type { PendingRequest } from '../../testing/scripted-far-side';

export function discoverTestProviders(
  farSide: ScriptedFarSide,
): (Provider | EnvironmentProviders)[] {
  return farSideTestProviders(farSide, [
    {
      path: 'app/discover',
      children: [
        { path: '', component: BlankPage },
        { path: 'products', component: BlankPage },
      ],
    },
  ]);
}
